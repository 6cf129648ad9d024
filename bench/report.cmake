# The report of a large sweep: it needs the report library and the results module's writer.
target_link_libraries(${target} PRIVATE zun_report zun_results)
