// Pictures for the launcher: files decoded to RGBA memory, OpenGL textures with an optional colour
// key (a flat background made transparent), and the window icon.
#pragma once

#include <cstdint>

struct LauncherPlatform;

struct LauncherTexture {
    uint32_t id;            // OpenGL texture name; 0 = no texture
    int32_t width, height;  // in pixels; both 0 when loading failed
};

// The picture as tightly packed 8-bit RGBA rows, top row first, or null (no path, not a readable
// regular file, not decodable). width and height may be null; they are written only on success.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);

// Every pixel whose red, green and blue each lie within tolerance of the top-left pixel's gets
// alpha 0 (the top-left pixel itself included); colours stay. Nothing happens below tolerance 0.
void launcher_image_color_key(unsigned char* rgba, int width, int height, int tolerance);

// Textures need the launcher window's OpenGL context to be current.
LauncherTexture launcher_texture_load(const char* path);
// The same with the colour key; a negative tolerance keys the exact colour only.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
// Deletes the texture and sets its id to 0; width and height stay. Null is accepted.
void launcher_texture_free(LauncherTexture* texture);

// Sets the window icon from a picture file; nothing happens when the picture does not load.
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
