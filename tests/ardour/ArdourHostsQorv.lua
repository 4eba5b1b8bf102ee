-- Run by host-test.sh: Qorv's VST 3 form on a 6-channel track of a new
-- headless session, one line per fact that Ardour learns.
local qorv = dofile(os.getenv("QORV_ARDOUR_LIB"))
local format = "VST3"
qorv.new_session()

local info = qorv.info(format)
assert(info, "Ardour does not list Qorv as " .. format)
qorv.fact(string.format("plugin %s by %s, %d in, %d out, module %s", info.name, info.creator,
  info.n_inputs:n_audio(), info.n_outputs:n_audio(), info.path))

local track = qorv.new_track("Qorv")
local proc = qorv.new_plugin(format)
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "not inserted")
local pi = proc:to_insert()
local plugin = pi:plugin(0)
qorv.fact(string.format("insert: %d instance, %d -> %d; plug-in %d -> %d; latency %d",
  pi:get_count(), pi:input_streams():n_audio(), pi:output_streams():n_audio(),
  pi:natural_input_streams():n_audio(), pi:natural_output_streams():n_audio(),
  pi:signal_latency()))

for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(i) then
    local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    local d = t[2]
    qorv.fact(string.format("control %d %s %s %g..%g default %g%s%s", i, d.label,
      plugin:parameter_is_input(i) and "input" or "output", d.lower, d.upper, d.normal,
      d.integer_step and " integer" or "", d.toggled and " toggled" or ""))
  end
end

-- The program list, as Ardour names its presets: one past the end must be
-- missing.
for p = 0, 16 do
  local uri = string.format("VST3-P:%s:%04d", qorv.formats[format].uid, p)
  local preset = plugin:preset_by_uri(uri)
  if preset and preset.valid then
    qorv.fact(string.format("program %04d %s", p, preset.label))
  else
    qorv.fact(string.format("program %04d none", p))
  end
end
close_session()
