# libFuzzer target of the mail layer's parsing (run by scripts/fuzz).
add_executable(fuzz_mail_parse mail_parse.cpp)
target_link_libraries(fuzz_mail_parse PRIVATE mailvane_core)
target_link_options(fuzz_mail_parse PRIVATE -fsanitize=fuzzer)
