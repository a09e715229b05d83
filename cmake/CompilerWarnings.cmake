# Warning and sanitizer options shared by every target of the project.
add_library(kestrova_options INTERFACE)
target_compile_options(kestrova_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(KESTROVA_SANITIZE)
  target_compile_options(kestrova_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestrova_options INTERFACE -fsanitize=address,undefined)
endif()
if(KESTROVA_FUZZ)
  # Everything is instrumented for coverage and checked by the sanitizers; only the fuzz
  # targets link libFuzzer itself (fuzz/CMakeLists.txt), so the tests keep their own main.
  target_compile_options(kestrova_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestrova_options INTERFACE -fsanitize=address,undefined)
endif()
