# One interface target carries the compile flags of every velt target; the warnings alone also
# reach what is loaded into other programs (the SQLite extension).
add_library(velt_warnings INTERFACE)
target_compile_options(velt_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(VELT_WERROR)
  target_compile_options(velt_warnings INTERFACE -Werror)
endif()
add_library(velt_flags INTERFACE)
target_link_libraries(velt_flags INTERFACE velt_warnings)
if(VELT_FUZZ)
  target_compile_options(velt_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(velt_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VELT_SANITIZE)
  target_compile_options(velt_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(velt_flags INTERFACE -fsanitize=address,undefined)
endif()
target_compile_definitions(velt_flags INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY
  QT_DISABLE_DEPRECATED_UP_TO=0x060400)
# The one place the version is written: the About box, --version and the package read it.
target_compile_definitions(velt_flags INTERFACE VELT_VERSION="${PROJECT_VERSION}")
