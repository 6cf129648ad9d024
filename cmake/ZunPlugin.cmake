# zun_add_plugin(NAME [METERED]): the plug-in lib<NAME>.so, built from every source that the
# challenge model, the algorithms and the entry point list in the global ZUN_PLUGIN_SOURCES,
# compiled again with the plug-in's own flags. METERED compiles them with the metering pass.
function(zun_add_plugin name)
  cmake_parse_arguments(ARG "METERED" "" "" ${ARGN})
  get_property(sources GLOBAL PROPERTY ZUN_PLUGIN_SOURCES)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/zun-algorithms/src
    ${PROJECT_SOURCE_DIR}/zun-binary/src ${PROJECT_SOURCE_DIR}/zun-binary/include)
  # Whole archive: the exported counters must exist even where no code refers to them.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zun_metering_runtime>"
                                        nlohmann_json::nlohmann_json)
  set(version_script ${PROJECT_SOURCE_DIR}/zun-binary/exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script} -Wl,--no-undefined)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${version_script})
  if(ARG_METERED AND TARGET zun_metering_pass)
    target_compile_options(${name} PRIVATE -fpass-plugin=$<TARGET_FILE:zun_metering_pass>)
    add_dependencies(${name} zun_metering_pass)
  endif()
endfunction()
