# The screen gallery must render every picture without a problem it can see
# (untranslated key, cut text, widget off the window); the pictures stay in
# build/gallery for a look.
add_test(NAME tw_screen_gallery COMMAND tarnwick_gallery --out "${PROJECT_BINARY_DIR}/gallery")
set_tests_properties(tw_screen_gallery PROPERTIES LABELS "gallery" TIMEOUT 300
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
