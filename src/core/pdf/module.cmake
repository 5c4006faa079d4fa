tw_module(tw_core_pdf DEPS Qt6::Gui tw_core_i18n tw_core_async nlohmann_json::nlohmann_json)

# The PDF faces come from Debian's Noto packages and are embedded at build
# time under the asset paths the code reads (:/assets/fonts/pdf/<file>).
tw_embed_fonts(tw_core_pdf pdf_fonts "/assets/fonts/pdf"
  FILES "truetype/noto/NotoSans-Regular.ttf"
        "truetype/noto/NotoSans-Bold.ttf"
        "truetype/noto/NotoSansArabic-Regular.ttf"
        "truetype/noto/NotoSansArabic-Bold.ttf"
        "opentype/noto/NotoSansCJK-Regular.ttc"
        # Stands in for Courier: Qt's PDF writer embeds TrueType faces only.
        "truetype/dejavu/DejaVuSansMono.ttf"
  PACKAGES fonts-noto-core fonts-noto-cjk fonts-dejavu-core)
