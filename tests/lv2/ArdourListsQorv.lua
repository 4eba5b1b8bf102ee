-- Run by tests/ardour/ardour-lua.sh in a headless session (the dummy audio back-end): what
-- Ardour's LV2 discovery learns of the bundle's plug-ins, Qorv and Qorv Lookahead, one line per
-- fact.
local qorv = dofile(os.getenv("QORV_ARDOUR_LIB"))
qorv.new_session()
qorv.formats.LV2_LOOKAHEAD = { type = ARDOUR.PluginType.LV2, uid = "urn:tellvane:qorv:lookahead" }

for _, format in ipairs({ "LV2", "LV2_LOOKAHEAD" }) do
  local p = qorv.info(format)
  assert(p, "Ardour does not list " .. qorv.formats[format].uid)
  qorv.fact(string.format("plugin %s by %s, LV2, %d in, %d out", p.name, p.creator,
    p.n_inputs:n_audio(), p.n_outputs:n_audio()))
  local presets = {}
  for pset in p:get_presets():iter() do presets[#presets + 1] = pset.label end
  table.sort(presets)
  qorv.fact("presets " .. table.concat(presets, ", "))

  local proc = qorv.new_plugin(format)
  local plugin = proc:to_insert():plugin(0)
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) then
      local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      local d = t[2]
      qorv.fact(string.format("control %d %s %s %g..%g default %g%s", i, d.label,
        plugin:parameter_is_input(i) and "input" or "output", d.lower, d.upper, d.normal,
        d.integer_step and " integer" or ""))
    end
  end
end
close_session()
