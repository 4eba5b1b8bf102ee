-- One step of bounce-test.sh per process:
--   ardour7-lua THIS STEP FRAMES DB LEAD FORMAT...
-- One 6-channel track per format (named after it), each with its plug-in.
--   create  a region of FRAMES silent frames on each track (bounced from the
--           empty track; fades off), then the plug-in; prints the region's
--           sources, which the test overwrites with its input
--   bounce  Gain at DB, then each track bounced through its plug-in; prints
--           the bounce's sources
--   lookahead-create, lookahead-bounce
--           the same two steps in the saved session, for Qorv Lookahead's
--           track (format LOOKAHEAD) added last; the bounce prints the
--           latency Ardour knows of
--   reload  prints each plug-in's Gain as the saved session restores it,
--           and bounces again: the plug-in itself must have its Gain back;
--           then bounces with program 5 ("Init 6", untouched: 0 dB) and with
--           program 0 (current when Gain was set) loaded as presets; saves
--           with program 5 loaded and the regions moved to LEAD
--   record  the engine at 64 frames a cycle; prints the Gain restored with
--           program 5 and bounces; then Gain at DB again, and each track's
--           outputs recorded in real time (the plug-ins on the engine's
--           thread) on a track of its own from frame 0; prints the sources
local qorv = dofile(os.getenv("QORV_ARDOUR_LIB"))
local step, frames, db, lead = arg[1], tonumber(arg[2]), tonumber(arg[3]), tonumber(arg[4])
local formats = {}
for i = 5, #arg do formats[#formats + 1] = arg[i] end

-- The track from `start` (default 0) for FRAMES frames.
local function bounce(track, name, start)
  start = start or 0
  qorv.settle()
  -- The track's main outs end the bounce, not included: the plug-in and the
  -- (unity) fader act, the panner does not.
  local region = track:bounce_range(start, start + frames, ARDOUR.InterThreadInfo(),
    track:main_outs(), false, name)
  assert(not region:isnil(), "no bounce")
  assert(region:length():samples() == frames, "bounced " .. region:length():samples())
  return region
end

if step == "create" or step == "lookahead-create" then
  if step == "create" then
    qorv.new_session()
    Session:cfg():set_use_region_fades(false)
  else
    qorv.open_session()
  end
  for _, format in ipairs(formats) do
    local track = qorv.new_track(format)
    local region = bounce(track, "input-" .. format)
    local ar = region:to_audioregion()
    ar:set_fade_in_active(false)
    ar:set_fade_out_active(false)
    ar:set_envelope_active(false)
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
    qorv.fact(format .. " sources " .. table.concat(qorv.source_paths(region), " "))

    local proc = qorv.new_plugin(format)
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "not inserted")
    local pi = proc:to_insert()
    qorv.fact(string.format("%s insert: %d instance, %d -> %d, strict I/O %s", format,
      pi:get_count(), pi:input_streams():n_audio(), pi:output_streams():n_audio(),
      tostring(track:strict_io())))
  end
  qorv.save_and_close()
elseif step == "bounce" or step == "lookahead-bounce" then
  qorv.open_session()
  for _, format in ipairs(formats) do
    local track = qorv.track(format)
    local proc = qorv.processor(track)
    qorv.set_gain_db(proc, db)
    if step == "lookahead-bounce" then
      -- What Ardour knows of the latency it is to compensate.
      local ok, latency = pcall(function() return proc:signal_latency() end)
      qorv.fact(string.format("%s latency %s", format, ok and tostring(latency) or "unknown"))
    end
    local region = bounce(track, "output-" .. format)
    qorv.fact(format .. " bounce " .. table.concat(qorv.source_paths(region), " "))
  end
  qorv.save_and_close()
elseif step == "reload" then
  qorv.open_session()
  for _, format in ipairs(formats) do
    local track = qorv.track(format)
    qorv.fact(string.format("%s restores Gain %g dB", format, qorv.gain_db(qorv.processor(track))))
    local region = bounce(track, "again-" .. format)
    qorv.fact(format .. " again " .. table.concat(qorv.source_paths(region), " "))
  end
  for _, program in ipairs({ 5, 0 }) do
    for _, format in ipairs(formats) do
      local proc = qorv.processor(qorv.track(format))
      qorv.load_program(proc, format, program)
      local region = bounce(qorv.track(format), string.format("program%d-%s", program, format))
      qorv.fact(string.format("%s program%d %s", format, program,
        table.concat(qorv.source_paths(region), " ")))
    end
  end
  -- A program loaded after Gain was set must be what the session restores.
  -- For the recording: the regions away from the transport's start, whose
  -- fade-in (a de-click) would shape the first few thousand samples. Saved,
  -- so that the next process reads them there from the start.
  for _, format in ipairs(formats) do
    qorv.load_program(qorv.processor(qorv.track(format)), format, 5)
    qorv.settle()
    for r in qorv.track(format):playlist():region_list():iter() do
      r:set_position(Temporal.timepos_t(lead))
    end
  end
  qorv.save_and_close()
elseif step == "record" then
  -- Before the session starts the engine.
  assert(AudioEngine:set_buffer_size(64) == 0, "no 64-frame cycles")
  qorv.open_session()
  local recorders = {}
  for _, format in ipairs(formats) do
    local track = qorv.track(format)
    local proc = qorv.processor(track)
    qorv.fact(string.format("%s restores Gain %g dB", format, qorv.gain_db(proc)))
    local region = bounce(track, "restored-" .. format, lead)
    qorv.fact(format .. " restored " .. table.concat(qorv.source_paths(region), " "))
    -- Not program 0 again: Ardour keeps only a VST 2.4 plug-in's parameter
    -- values (Qorv has no chunk), so there its program 0 now holds this Gain.
    qorv.set_gain_db(proc, db)
    -- The outputs as they leave the plug-in: a 6-channel panner would mix.
    track:panner_shell():set_bypassed(true)
    local tl = Session:new_audio_track(6, 6, nil, 1, "record-" .. format,
      ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
    local recorder = tl:front()
    recorder:set_strict_io(true)
    recorder:input():disconnect_all(nil)
    track:output():disconnect_all(nil)
    for i = 0, 5 do
      assert(track:output():audio(i):connect(recorder:input():audio(i):name()) == 0,
        "not connected")
    end
    recorder:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    recorders[format] = recorder
  end
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  local last = lead + frames + 4800
  for _ = 1, 3000 do
    if Session:transport_sample() > last then break end
    ARDOUR.LuaAPI.usleep(10000)
  end
  assert(Session:transport_sample() > last, "the transport did not get far enough")
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  for _, format in ipairs(formats) do
    -- The take becomes a region once the transport has stopped.
    local regions = recorders[format]:playlist():region_list()
    for _ = 1, 1000 do
      if regions:size() > 0 then break end
      ARDOUR.LuaAPI.usleep(10000)
      regions = recorders[format]:playlist():region_list()
    end
    assert(regions:size() == 1, format .. ": " .. regions:size() .. " recordings")
    local region
    for r in regions:iter() do region = r end
    assert(region:position():samples() == 0,
      format .. ": recorded from " .. region:position():samples())
    qorv.fact(format .. " record " .. table.concat(qorv.source_paths(region), " "))
  end
  close_session()
else
  error("no step " .. tostring(step))
end
