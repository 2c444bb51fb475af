# Picture codecs: libpng, libturbojpeg, libtiff, libwebp and giflib.
list(REMOVE_ITEM ZORV_CORE_LIBRARIES PkgConfig::IMAGE_CODECS ${GIF_LIBRARY})
zorv_lazy_library(images
  SOURCES src/images/image_codec_library.cpp src/images/image_codec_png.cpp src/images/image_codec_jpeg.cpp
          src/images/image_codec_gif.cpp src/images/image_codec_webp.cpp src/images/image_codec_tiff.cpp
  LIBRARIES PkgConfig::IMAGE_CODECS PkgConfig::WEBP ${GIF_LIBRARY})
