# zun_add_plugin(NAME [METERED [PER_BLOCK]]): the plug-in lib<NAME>.so, built from every source
# that the challenge model, the algorithms and the entry point list in the global
# ZUN_PLUGIN_SOURCES, compiled again with the plug-in's own flags. METERED compiles them with the
# metering pass (metering/pass), in its spanning-tree placement unless PER_BLOCK or the option
# ZUN_METERING_PER_BLOCK asks for the plain per-block updates; both give the same fuel and
# signature, the plain one at a higher cost.
option(ZUN_METERING_PER_BLOCK "Meter the plug-in with plain per-block accumulator updates" OFF)
# Block cost = work instructions x scale / 128, rounded up, at least 1. 15 puts the fuel charged
# per flip at 0.5 to 1.0 of the solver's own estimate on both paths (metering/pass/README.md).
# Fixed by the build, not a cache option: every build of one version charges the same fuel.
set(ZUN_METERING_COST_SCALE 15)

function(zun_add_plugin name)
  cmake_parse_arguments(ARG "METERED;PER_BLOCK" "" "" ${ARGN})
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
  if(ZUN_SANITIZE)
    # The sanitizer runtime is the host program's, resolved when the plug-in is loaded.
    target_link_options(${name} PRIVATE -Wl,-z,undefs)
  endif()
  # Memory accounting: the counted operator new / delete family linked in (local to the plug-in
  # through the version script), sized releases so every release knows its block's size, and the
  # prelude that instantiates libstdc++'s extern templates inside the plug-in (plugin_prelude.h).
  target_link_libraries(${name} PRIVATE zun_plugin_heap)
  target_compile_options(${name} PRIVATE ${ZUN_SOLVER_CODEGEN_OPTIONS}
    $<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>
    $<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/metering/runtime/plugin_prelude.h>)

  if(ARG_METERED)
    set(per_block)
    if(ARG_PER_BLOCK)
      set(per_block PER_BLOCK)
    endif()
    zun_meter_target(${name} ${per_block} SOURCES ${sources})
  endif()
endfunction()

# zun_meter_target(TARGET [PER_BLOCK] SOURCES ...): compiles the target with the metering pass.
# SOURCES are the target's sources, which are compiled again whenever the pass changes.
function(zun_meter_target name)
  cmake_parse_arguments(ARG "PER_BLOCK" "" "SOURCES" ${ARGN})
  if(NOT TARGET zun_metering_pass)
    return()
  endif()
  get_property(pass GLOBAL PROPERTY ZUN_METERING_PASS_FILE)
  set(placement spanning-tree)
  if(ARG_PER_BLOCK OR ZUN_METERING_PER_BLOCK)
    set(placement per-block)
  endif()
  # Sanitizer checks are never metered: a sanitizer build's metered code is the release build's,
  # without sanitizers and at the release optimisation, so it charges the same fuel.
  if(ZUN_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all -O3)
  endif()
  # Nor are asserts, in any build type: they check the solver's invariants in debug and sanitizer
  # builds of the libraries, and would add blocks (and fuel) to the metered code.
  target_compile_options(${name} PRIVATE -DNDEBUG)
  # -Xclang -load makes the pass's -mllvm options known before clang parses them.
  target_compile_options(${name} PRIVATE
    "SHELL:-Xclang -load -Xclang ${pass}" -fpass-plugin=${pass}
    "SHELL:-mllvm -zun-metering-placement=${placement}"
    "SHELL:-mllvm -zun-metering-cost-scale=${ZUN_METERING_COST_SCALE}"
    "SHELL:-mllvm -zun-metering-source-root=${PROJECT_SOURCE_DIR}")
  set_property(SOURCE ${ARG_SOURCES} TARGET_DIRECTORY ${name} APPEND PROPERTY OBJECT_DEPENDS ${pass})
  add_dependencies(${name} zun_metering_pass)
endfunction()
