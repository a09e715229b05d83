# Warning and sanitizer options shared by every target of the project.
add_library(kestrova_options INTERFACE)
target_compile_options(kestrova_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(KESTROVA_SANITIZE OR KESTROVA_FUZZ)
  # Coverage for libFuzzer (-fsanitize=fuzzer-no-link) is added by fuzz/CMakeLists.txt to the
  # fuzz targets and the libraries they link only: the tests and the window stay without it.
  target_compile_options(kestrova_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(kestrova_options INTERFACE -fsanitize=address,undefined)
endif()
