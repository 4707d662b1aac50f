/* The FreeType modules the web build keeps: the game shows one TrueType font (DejaVu Sans Bold),
 * drawn smooth (SDL_ttf's blended text), so only the TrueType driver, its tables (sfnt), the
 * hinter a TrueType glyph may fall back on (autofit) and the smooth renderer are needed. The
 * other font formats and renderers would be most of FreeType's share of the download.
 * Forced into every FreeType source by scripts/web (-include), in place of FreeType's own list. */
#define FT_CONFIG_MODULES_H <kip-module-list.h>
