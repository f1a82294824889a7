// How the stand-in hidapi marks the functions it exports; standin_hidapi.map keeps the rest local.
#pragma once

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif
