tw_module(tw_core_ui DEPS Qt6::Widgets)

# The interface faces (Inter for every text, Fira Code for console lines) are
# embedded so the application does not depend on the fonts installed where it
# runs. Only the weights the style sheet asks for.
tw_embed_fonts(tw_core_ui ui_fonts "/assets/fonts/ui"
  FILES "opentype/inter/Inter-Regular.otf"
        "opentype/inter/Inter-SemiBold.otf"
        "opentype/inter/Inter-Bold.otf"
        "truetype/firacode/FiraCode-Regular.ttf"
  PACKAGES fonts-inter fonts-firacode)
