# Zip archives: libzip reads them, libarchive writes them; zlib inflates
# the entries (the core's zlib is not exported).
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::LIBZIP PkgConfig::LIBARCHIVE)
zorv_lazy_library(archives
  SOURCES src/archives/zip_read.cpp src/archives/zip_write.cpp src/archives/zip_extract.cpp
          src/interpreter/native_functions/filesystem/zip.cpp src/interpreter/native_functions/compression/zip.cpp
  LIBRARIES PkgConfig::LIBZIP PkgConfig::LIBARCHIVE ZLIB::ZLIB)
