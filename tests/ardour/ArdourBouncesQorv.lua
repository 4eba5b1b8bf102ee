-- One step of bounce-test.sh per process: ardour7-lua THIS STEP FRAMES DB FORMAT...
-- One 6-channel track per format (named after it), each with its plug-in.
--   create  a region of FRAMES silent frames on each track (bounced from the
--           empty track; fades off), then the plug-in; prints the region's
--           sources, which the test overwrites with its input
--   bounce  Gain at DB, then each track bounced through its plug-in; prints
--           the bounce's sources
--   reload  prints each plug-in's Gain as the saved session restores it,
--           and bounces again: the plug-in itself must have its Gain back;
--           then bounces with program 5 ("Init 6", untouched: 0 dB) and with
--           program 0 (current when Gain was set) loaded as presets
local qorv = dofile(os.getenv("QORV_ARDOUR_LIB"))
local step, frames, db = arg[1], tonumber(arg[2]), tonumber(arg[3])
local formats = {}
for i = 4, #arg do formats[#formats + 1] = arg[i] end

local function bounce(track, name)
  qorv.settle()
  -- The track's main outs end the bounce, not included: the plug-in and the
  -- (unity) fader act, the panner does not.
  local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false,
    name)
  assert(not region:isnil(), "no bounce")
  assert(region:length():samples() == frames, "bounced " .. region:length():samples())
  return region
end

if step == "create" then
  qorv.new_session()
  Session:cfg():set_use_region_fades(false)
  for _, format in ipairs(formats) do
    local track = qorv.new_track(format)
    local region = bounce(track, "input-" .. format)
    local ar = region:to_audioregion()
    ar:set_fade_in_active(false)
    ar:set_fade_out_active(false)
    ar:set_envelope_active(false)
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
    print(format .. " sources " .. table.concat(qorv.source_paths(region), " "))

    local proc = qorv.new_plugin(format)
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "not inserted")
    local pi = proc:to_insert()
    print(string.format("%s insert: %d instance, %d -> %d, strict I/O %s", format, pi:get_count(),
      pi:input_streams():n_audio(), pi:output_streams():n_audio(), tostring(track:strict_io())))
  end
  qorv.save_and_close()
elseif step == "bounce" then
  qorv.open_session()
  for _, format in ipairs(formats) do
    local track = qorv.track(format)
    local proc = qorv.processor(track)
    qorv.set_gain_db(proc, db)
    local region = bounce(track, "output-" .. format)
    print(format .. " bounce " .. table.concat(qorv.source_paths(region), " "))
  end
  qorv.save_and_close()
elseif step == "reload" then
  qorv.open_session()
  for _, format in ipairs(formats) do
    local track = qorv.track(format)
    print(string.format("%s restores Gain %g dB", format, qorv.gain_db(qorv.processor(track))))
    local region = bounce(track, "again-" .. format)
    print(format .. " again " .. table.concat(qorv.source_paths(region), " "))
  end
  for _, program in ipairs({ 5, 0 }) do
    for _, format in ipairs(formats) do
      local proc = qorv.processor(qorv.track(format))
      qorv.load_program(proc, format, program)
      local region = bounce(qorv.track(format), string.format("program%d-%s", program, format))
      print(string.format("%s program%d %s", format, program,
        table.concat(qorv.source_paths(region), " ")))
    end
  end
  close_session()
else
  error("no step " .. tostring(step))
end
