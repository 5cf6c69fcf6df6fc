# zstd's decoder and libfdt, unmodified, from where tools/provide.sh unpacks them.
set(zstd_folder ${PROJECT_SOURCE_DIR}/build/libraries/zstd-1.5.7/lib)
set(libfdt_folder ${PROJECT_SOURCE_DIR}/build/libraries/dtc-1.7.2/libfdt)

set(zstd_sources
  common/entropy_common.c common/error_private.c common/fse_decompress.c common/xxhash.c common/zstd_common.c
  decompress/huf_decompress.c decompress/zstd_ddict.c decompress/zstd_decompress.c decompress/zstd_decompress_block.c)
list(TRANSFORM zstd_sources PREPEND ${zstd_folder}/)
add_library(zstd_decoder STATIC ${zstd_sources})
target_include_directories(zstd_decoder SYSTEM PUBLIC ${zstd_folder})
target_compile_definitions(zstd_decoder
  PRIVATE NDEBUG ZSTD_LEGACY_SUPPORT=0 ZSTD_TRACE=0 ZSTD_DISABLE_ASM XXH_NO_STDLIB
  INTERFACE ZSTD_STATIC_LINKING_ONLY)

set(libfdt_sources fdt.c fdt_check.c fdt_empty_tree.c fdt_ro.c fdt_rw.c fdt_sw.c fdt_wip.c)
list(TRANSFORM libfdt_sources PREPEND ${libfdt_folder}/)
add_library(fdt STATIC ${libfdt_sources})
target_include_directories(fdt SYSTEM PUBLIC ${libfdt_folder})
