# The screen gallery must render every picture without a problem it can see
# (untranslated key, cut text, widget off the window); the pictures stay in
# build/gallery for a look. One test per language, so they run side by side.
if(NOT TARGET tarnwick_gallery)
  return()
endif()
foreach(_lang fr en zh hi es ar bn ru pt ur)
  add_test(NAME tw_screen_gallery_${_lang}
           COMMAND tarnwick_gallery --out "${PROJECT_BINARY_DIR}/gallery" --language ${_lang})
  set_tests_properties(tw_screen_gallery_${_lang} PROPERTIES LABELS "gallery" TIMEOUT 900
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
