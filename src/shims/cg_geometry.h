/*
 * Geometry values: a stand-in for the platform's size record (in points or pixels, as doubles).
 */
#ifndef LUMORA_SHIMS_CG_GEOMETRY_H
#define LUMORA_SHIMS_CG_GEOMETRY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGSize {
  double width;
  double height;
} CGSize;

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_CG_GEOMETRY_H */
