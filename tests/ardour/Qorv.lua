-- What the headless Ardour tests share, loaded by each step's script:
--   local qorv = dofile(os.getenv("QORV_ARDOUR_LIB"))
-- Each step runs in a process of its own (ardour-env.sh): Ardour 7 hangs
-- when one process closes a second project.
io.stdout:setvbuf("no") -- a crash must not swallow what was printed
AudioEngine:set_backend("None (Dummy)", "", "")

local qorv = {}
local dir = os.getenv("QORV_SESSION_DIR")

-- What a step reports for the test to read, one line each: onto stdout for
-- the log, and into the file QORV_FACTS names, which is what the test reads.
-- Ardour's own threads print to stdout too, now and then into the middle of
-- one of these lines.
local facts = os.getenv("QORV_FACTS")
facts = facts and assert(io.open(facts, "w"))

function qorv.fact(line)
  print(line)
  if facts then
    facts:write(line, "\n")
    facts:flush()
  end
end

-- How Ardour knows each form of Qorv.
qorv.formats = {
  VST3 = { type = ARDOUR.PluginType.VST3, uid = "565354516F7276716F72760000000000" },
  LXVST = { type = ARDOUR.PluginType.LXVST, uid = "1366258294" }, -- 'Qorv'
  LOOKAHEAD = { type = ARDOUR.PluginType.LXVST, uid = "1366258252" }, -- 'QorL', Qorv Lookahead
  LV2 = { type = ARDOUR.PluginType.LV2, uid = "urn:tellvane:qorv" },
}

function qorv.new_session()
  assert(create_session(dir .. "/session", "session", 48000), "no session")
end

function qorv.open_session()
  assert(load_session(dir .. "/session", "session"), "the session does not load")
end

function qorv.save_and_close()
  assert(Session:save_state("", false, false, false, false, false) == 0, "not saved")
  close_session()
end

-- The plug-in as Ardour's discovery lists it, or nil.
function qorv.info(format)
  local f = qorv.formats[format]
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.type == f.type and p.unique_id == f.uid then return p end
  end
  return nil
end

-- A new plug-in processor (not yet in a route).
function qorv.new_plugin(format)
  local f = qorv.formats[format]
  local proc = ARDOUR.LuaAPI.new_plugin(Session, f.uid, f.type, "")
  assert(not proc:isnil(), format .. ": no instance")
  return proc
end

-- A 6-in/6-out audio track with strict I/O, so that a plug-in keeps its
-- own channel count.
function qorv.new_track(name)
  local tl = Session:new_audio_track(6, 6, nil, 1, name, ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true, false)
  assert(tl:size() == 1, "no track")
  local track = tl:front()
  track:set_strict_io(true)
  return track
end

function qorv.track(name)
  local route = Session:route_by_name(name)
  assert(not route:isnil(), "no track " .. name)
  return route:to_track()
end

-- The track's (first) plug-in processor.
function qorv.processor(track)
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "no plug-in on " .. track:name())
  return proc
end

-- The index and descriptor of the control parameter labelled `label`.
function qorv.parameter(plugin, label)
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
      local _, t = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      if t[2].label == label then return i, t[2] end
    end
  end
  error("no parameter " .. label)
end

-- Gain in decibels to the parameter's own range, and back: a VST 3 or LV2
-- Gain is 0 ... 24, a VST 2.4 one 0 ... 1.
function qorv.set_gain_db(proc, db)
  local plugin = proc:to_insert():plugin(0)
  local i, d = qorv.parameter(plugin, "Gain")
  local value = d.lower + (d.upper - d.lower) * db / 24
  assert(ARDOUR.LuaAPI.set_processor_param(proc, i, value), "Gain not set")
end

function qorv.gain_db(proc)
  local plugin = proc:to_insert():plugin(0)
  local i, d = qorv.parameter(plugin, "Gain")
  return (ARDOUR.LuaAPI.get_processor_param(proc, i) - d.lower) * 24 / (d.upper - d.lower)
end

-- Program `index` (from 0) loaded as Ardour loads a preset: a VST 3 program
-- list's entry or a VST 2.4 program, by the preset's URI.
function qorv.load_program(proc, format, index)
  local plugin = proc:to_insert():plugin(0)
  local uri = string.format(format == "VST3" and "VST3-P:%s:%04d" or "VST:%s:%04d",
    qorv.formats[format].uid, index)
  local preset = plugin:preset_by_uri(uri)
  assert(preset and preset.valid, "no preset " .. uri)
  assert(plugin:load_preset(preset), "preset " .. uri .. " not loaded")
end

-- Waits until the engine has run a few cycles (the dummy back-end runs on
-- in real time, feeding the tracks' plug-ins silence). A VST 2.4 effect
-- keeps the engine's carried state when it is switched off and on, which is
-- what Ardour does before a bounce, so a bounce's first samples continue the
-- last block the plug-in processed: after silence, as in qorv-render's run.
function qorv.settle()
  local start = AudioEngine:processed_samples()
  local wanted = 4 * Session:get_block_size()
  for _ = 1, 1000 do
    if AudioEngine:processed_samples() - start >= wanted then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  error("the engine does not run")
end

-- The paths of a region's sources, channel by channel.
function qorv.source_paths(region)
  local paths = {}
  for i = 0, region:to_audioregion():n_channels() - 1 do
    paths[#paths + 1] = region:source(i):to_filesource():path()
  end
  return paths
end

return qorv
