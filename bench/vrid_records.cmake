# The viewer's record table against Qt's general item models, in the same run.
if(TARGET korvane_vridui)
  target_link_libraries(bench_vrid_records PRIVATE korvane_vridui)
endif()
