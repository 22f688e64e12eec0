# The sample branding library: built with the program, used by its tests and
# by anyone who wants to see a branded edition.
add_subdirectory(${PROJECT_SOURCE_DIR}/resources/branding-sample ${PROJECT_BINARY_DIR}/resources/branding-sample)
