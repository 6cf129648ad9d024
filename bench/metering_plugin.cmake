# The metered plug-in against the unmetered one, through dlopen (run it with no arguments).
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/metering)
target_link_libraries(${target} PRIVATE zun_plugin_client)
target_compile_definitions(${target} PRIVATE
  ZUN_PLUGIN_METERED="$<TARGET_FILE:vorant>" ZUN_PLUGIN_UNMETERED="$<TARGET_FILE:vorant_unmetered>")
add_dependencies(${target} vorant vorant_unmetered)
