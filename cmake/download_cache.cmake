# Where the scripts in scripts/setup.d cache what they fetch and build (ONNX
# Runtime, RNNoise, playwright-core, the Windows libraries); they use the same
# rule (scripts/setup.d/cache.bash).
if(DEFINED ENV{SORVANTEL_CACHE})
  set(SORVANTEL_DOWNLOAD_CACHE "$ENV{SORVANTEL_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(SORVANTEL_DOWNLOAD_CACHE "$ENV{XDG_CACHE_HOME}/sorvantel")
else()
  set(SORVANTEL_DOWNLOAD_CACHE "$ENV{HOME}/.cache/sorvantel")
endif()
