# Installation rules, the CMake package config, pkg-config and CPack.
