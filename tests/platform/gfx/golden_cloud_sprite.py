#!/usr/bin/env python3
"""A cloud billboard in a 64 x 36 target, clip coordinates throughout:
centre (0, 0), offset (64, 0, 0) x scale 1 / 256, half height h = 0.25,
width factor 1.5 (half width 0.375), right (1, 0), up (0, 1); the quad's
texels run u 2 -> 0 from right to left (u + width on the +width side) and
v 0 -> 2 from top to bottom over a 2 x 2 sheet read point-sampled. Each
pixel: the texel index (1-4, row-major) it shows, 0 outside, 255 too near
an edge to say. Writes cloud_sprite_golden.inc."""
W, H = 64, 36
cx, h, hw = 64 / 256.0, 0.25, 0.375
rows = []
for y in range(H):
    for x in range(W):
        X = (x + 0.5) / W * 2 - 1
        Y = 1 - (y + 0.5) / H * 2
        dx = (X - (cx - hw)) / (2 * hw)       # 0 at the left edge, 1 at the right
        dy = (h - Y) / (2 * h)                # 0 at the top, 1 at the bottom
        px_x, px_y = 2 * hw / 2 * W, 2 * h / 2 * H   # quad size in pixels
        near = min(abs(dx), abs(dx - 1), abs(dx - 0.5)) * px_x < 0.6 or \
            min(abs(dy), abs(dy - 1), abs(dy - 0.5)) * px_y < 0.6
        inside = 0 <= dx <= 1 and 0 <= dy <= 1
        edge_band = (-0.6 / px_x <= dx <= 1 + 0.6 / px_x) and (-0.6 / px_y <= dy <= 1 + 0.6 / px_y)
        if near and edge_band:
            rows.append(255)
        elif not inside:
            rows.append(0)
        else:
            u = 2 * dx                      # u runs 0 at the left to 2 at the right
            v = 2 * dy
            rows.append(1 + int(v) * 2 + int(u))
with open('cloud_sprite_golden.inc', 'w') as f:
    f.write('// Written by golden_cloud_sprite.py.\n')
    f.write('constexpr uint8_t kCloudSpriteTexel[%d] = {\n' % (W * H))
    for y in range(H):
        f.write('    ' + ', '.join(str(v) for v in rows[y * W:(y + 1) * W]) + ',\n')
    f.write('};\n')
