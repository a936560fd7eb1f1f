#pragma once
// Dear ImGui's configuration for this program; every file that includes imgui.h sees it through
// IMGUI_USER_CONFIG.

// Characters above U+FFFF (emoji, historic scripts) are single characters, not replacement boxes.
#define IMGUI_USE_WCHAR32

// One widget may draw more than 65 536 vertices (a long message, a long record) without tripping
// the 16-bit index limit.
#define ImDrawIdx unsigned int

// Glyphs are rasterised with FreeType, which hints and draws colour fonts.
#define IMGUI_ENABLE_FREETYPE

// Only the current names, so that nothing of ours leans on what a later release removes.
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
