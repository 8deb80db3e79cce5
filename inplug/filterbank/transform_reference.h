// Plain forms of the IMDCT and MDCT: the running rotation advanced inside the loops, one loop per
// step. They produce the same floats as imdct and mdct and are kept to check them.
#pragma once

void imdct_reference(float *buffer, int n);
void mdct_reference(float *buffer, int n);
