# libFuzzer target of the mail layer (clang, preset "fuzz"). Everything built in this
# configuration is instrumented, so that coverage reaches into mailvane_core.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
add_executable(mail_parse_fuzz ${PROJECT_SOURCE_DIR}/fuzz/mail_parse.cpp)
target_link_libraries(mail_parse_fuzz PRIVATE mailvane_core)
target_link_options(mail_parse_fuzz PRIVATE -fsanitize=fuzzer)
