# The two libraries every program and test links. mailvane_core holds all rules and data and
# links Qt Core only: a widget header included there fails to build. mailvane_ui holds the forms.
add_library(mailvane_core STATIC)
target_include_directories(mailvane_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mailvane_core PUBLIC Qt6::Core Qt6::Network SQLite::SQLite3 PkgConfig::GMIME PkgConfig::LIBPQ CURL::libcurl)

add_library(mailvane_ui STATIC)
target_include_directories(mailvane_ui PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mailvane_ui PUBLIC mailvane_core Qt6::Widgets Qt6::Gui)

# Files that belong beside the executables in the program folder (help, FAQ).
function(mailvane_copy_program_files target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/help $<TARGET_FILE_DIR:${target}>/help
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/help/FAQ.txt $<TARGET_FILE_DIR:${target}>/FAQ.txt
    VERBATIM)
endfunction()
