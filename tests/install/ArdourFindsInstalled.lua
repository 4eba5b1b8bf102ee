-- Run by ardour-lua in a headless session with a fresh configuration: the
-- folders Ardour searches for Linux VST plug-ins by default, and every Qorv
-- it finds (VST 2.4 and VST 3 from its scanners' cache, LV2 from its
-- default path).
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QORV_SESSION_DIR")
assert(create_session(dir .. "/session", "session", 48000), "no session")
print("lxvst path " .. ARDOUR.config():get_plugin_path_lxvst())
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.name == "Qorv" and p.type == ARDOUR.PluginType.LXVST then
    print("found Qorv LXVST " .. p.path)
  elseif p.name == "Qorv Lookahead" and p.type == ARDOUR.PluginType.LXVST then
    print("found Qorv Lookahead LXVST " .. p.path)
  elseif p.name == "Qorv" and p.type == ARDOUR.PluginType.VST3 then
    print("found Qorv VST3 " .. p.path)
  elseif p.name == "Qorv" and p.type == ARDOUR.PluginType.LV2 then
    print("found Qorv LV2 " .. p.unique_id)
  end
end
close_session()
