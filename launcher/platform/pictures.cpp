/*
 * Decodes picture files to RGBA and passes the pixels to the caller, to an OpenGL texture or to
 * the window icon. All three routes go through decode_rgba, whose buffer belongs to stb_image: the
 * texture and icon routes release it themselves, while a caller of launcher_image_load_rgba must
 * use launcher_image_free. Textures have to be loaded and freed while the OpenGL context is
 * current.
 */
#include "launcher/platform/pictures.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "launcher/platform/platform.h"

namespace {

// Decodes a picture file to RGBA. Only regular files are opened: a folder opens on Linux too.
unsigned char* decode_rgba(const char* path, int* width, int* height) {
    if (!path || !*path) return nullptr;
    std::error_code ec;
    // With the error_code form a missing or unreadable path gives false instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    int w = 0, h = 0, channels = 0;
    // The 4 makes stb_image expand any picture to four channels; channels receives the file's own
    // count and is not used.
    unsigned char* pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
    std::fclose(f);
    if (pixels && (w <= 0 || h <= 0)) {
        stbi_image_free(pixels);
        pixels = nullptr;
    }
    if (pixels) {
        *width = w;
        *height = h;
    }
    return pixels;
}

// One texture from a picture file; a tolerance below 0 means no colour key.
LauncherTexture load_impl(const char* path, int tolerance) {
    int w = 0, h = 0;
    unsigned char* pixels = decode_rgba(path, &w, &h);
    if (!pixels) return {0, 0, 0};
    launcher_image_color_key(pixels, w, h, tolerance);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
    return {texture, w, h};
}

}  // namespace

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    unsigned char* pixels = decode_rgba(path, &w, &h);
    if (pixels) {
        if (width) *width = w;
        if (height) *height = h;
    }
    return pixels;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels) stbi_image_free(pixels);
}

void launcher_image_color_key(unsigned char* rgba, int width, int height, int tolerance) {
    if (!rgba || tolerance < 0 || width <= 0 || height <= 0) return;
    const int key_r = rgba[0], key_g = rgba[1], key_b = rgba[2];
    // Converting before multiplying keeps a large picture, such as 50000 by 50000, from
    // overflowing int.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* px = rgba + i * 4;
        const int dr = std::abs(px[0] - key_r), dg = std::abs(px[1] - key_g), db = std::abs(px[2] - key_b);
        // The largest channel difference decides. With key (250, 250, 250) and tolerance 8, (244,
        // 250, 255) differs by 6 and turns transparent, while (240, 250, 250) differs by 10 and
        // stays. Position plays no part, so matching pixels inside the subject are cleared too.
        const int diff = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
        if (diff <= tolerance) px[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load_impl(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    // load_impl takes a negative tolerance as no colour key at all, so it is raised to 0 here.
    return load_impl(path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
    if (!texture || texture->id == 0) return;
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
    texture->id = 0;
}

void launcher_platform_set_icon(LauncherPlatform* platform, const char* path) {
    if (!platform || !platform->window || !path || !*path) return;
    int w = 0, h = 0;
    unsigned char* pixels = decode_rgba(path, &w, &h);
    if (!pixels) return;
    // The surface borrows the pixels, so they are freed after it; SDL keeps its own copy for the
    // icon. The masks describe R, G, B, A byte order on a little-endian machine.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    if (surface) {
        SDL_SetWindowIcon(platform->window, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
}
