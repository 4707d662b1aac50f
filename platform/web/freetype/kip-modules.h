/* The FreeType the web build keeps: the game shows one TrueType font (DejaVu Sans Bold), drawn
 * smooth (SDL_ttf's blended text) at the sizes of a 1920x1080 screen and scaled from there, where
 * hinting changes next to nothing. So the page's copy of the font carries no hinting (scripts/web
 * cuts it out), and FreeType keeps only the TrueType driver, its tables (sfnt) and the smooth
 * renderer: no hinter, no bytecode interpreter, no other font format. The rest would be a good
 * part of FreeType's share of the download, and the hinting a good part of its time at the start.
 * Forced into every FreeType source by scripts/web (-include), in place of FreeType's own lists. */
#define FT_CONFIG_MODULES_H <kip-module-list.h>
#define FT_CONFIG_OPTIONS_H <kip-options.h>
