-- Run by ardour-lua in a headless session (the dummy audio back-end): what
-- Ardour's LV2 discovery learns of Qorv, one line per fact.
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QORV_SESSION_DIR")
assert(create_session(dir .. "/session", "session", 48000), "no session")

for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.unique_id == "urn:tellvane:qorv" then
    print(string.format("plugin %s by %s, %s, %d in, %d out", p.name, p.creator,
      p.type == ARDOUR.PluginType.LV2 and "LV2" or "other", p.n_inputs:n_audio(),
      p.n_outputs:n_audio()))
    local presets = {}
    for pset in p:get_presets():iter() do presets[#presets + 1] = pset.label end
    table.sort(presets)
    print("presets " .. table.concat(presets, ", "))
  end
end

local proc = ARDOUR.LuaAPI.new_plugin(Session, "urn:tellvane:qorv", ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "no instance")
local plugin = proc:to_insert():plugin(0)
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(i) then
    local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    local d = t[2]
    print(string.format("control %d %s %s %g..%g default %g%s", i, d.label,
      plugin:parameter_is_input(i) and "input" or "output", d.lower, d.upper, d.normal,
      d.integer_step and " integer" or ""))
  end
end
close_session()
