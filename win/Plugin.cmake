# qorv.dll: the load hook, the export list (VSTPluginMain, and main as its
# alias) and, with the editor, its three bitmaps as RT_BITMAP resources.
set(win_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(qorv PRIVATE $<TARGET_OBJECTS:qorv_win_entry> ${win_dir}/qorv.def)
target_link_libraries(qorv PRIVATE qorv_win_module)
if(TARGET qorv_editor)
  target_sources(qorv PRIVATE ${win_dir}/qorv.rc)
  # windres reads the artwork that qorv.rc names; rebuild when it changes.
  set_source_files_properties(${win_dir}/qorv.rc TARGET_DIRECTORY qorv
    PROPERTIES OBJECT_DEPENDS "${QORV_ARTWORK_FILES}")
endif()

# qorv-lookahead.dll: the same export list, and with its editor the same
# load hook and bitmaps (its knobs are Qorv's artwork).
target_sources(qorv-lookahead PRIVATE ${win_dir}/qorv-lookahead.def)
if(TARGET qorv_editor)
  target_sources(qorv-lookahead PRIVATE $<TARGET_OBJECTS:qorv_win_entry> ${win_dir}/qorv.rc)
  target_link_libraries(qorv-lookahead PRIVATE qorv_win_module)
  set_source_files_properties(${win_dir}/qorv.rc TARGET_DIRECTORY qorv-lookahead
    PROPERTIES OBJECT_DEPENDS "${QORV_ARTWORK_FILES}")
endif()
