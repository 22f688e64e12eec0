# The call log's file format, its list model and the file work of the call
# operations. Core only: no GUI module.
add_library(kp_calllog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CallRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallLogFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallFileOps.cpp
)
target_link_libraries(kp_calllog PUBLIC kp_platform Qt6::Core)
