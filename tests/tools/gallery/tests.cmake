# The screen gallery must render every picture without a problem it can see
# (untranslated key, cut text, widget off the window); the pictures stay in
# build/gallery for a look. One test per language, so they run side by side.
# Texts of these languages are still being written: a picture showing a key
# only warns (--allow-missing). Empty the list once their files are complete.
set(TW_GALLERY_PENDING_LANGUAGES zh hi bn ur)
foreach(_lang fr en zh hi es ar bn ru pt ur)
  set(_extra)
  if(_lang IN_LIST TW_GALLERY_PENDING_LANGUAGES)
    set(_extra --allow-missing)
  endif()
  add_test(NAME tw_screen_gallery_${_lang}
           COMMAND tarnwick_gallery --out "${PROJECT_BINARY_DIR}/gallery" --language ${_lang} ${_extra})
  set_tests_properties(tw_screen_gallery_${_lang} PROPERTIES LABELS "gallery" TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
