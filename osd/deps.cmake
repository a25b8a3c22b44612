# The OSD renders its text with SDL_ttf (FreeType) into SDL surfaces.
pkg_check_modules(SDL_TTF REQUIRED IMPORTED_TARGET SDL_ttf)
pkg_check_modules(SDL12 REQUIRED IMPORTED_TARGET sdl)
target_link_libraries(qf_camera_core PUBLIC PkgConfig::SDL_TTF PkgConfig::SDL12)
