# The single-instance check: a lock file and a local socket.
target_sources(kp_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InstanceChecker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstanceChecker.h
)

