#pragma once

/*  Where one logical output (main, tracks 1 to 4, delay, reverb) is heard.

    bus:  host output bus 0 to 6 in the order "Main Out", "Track 1 Out" to
          "Track 4 Out", "Delay Out", "Reverb Out".
    mode: 0 none, 1 stereo, 2 mono left, 3 mono right.

    Plain data; copy freely between threads.
*/
struct OutputAssignment
{
    enum Mode : int
    {
        none = 0,
        stereo = 1,
        monoLeft = 2,
        monoRight = 3
    };

    int bus = 0;
    int mode = 0;

    bool operator== (const OutputAssignment& other) const noexcept { return bus == other.bus && mode == other.mode; }
    bool operator!= (const OutputAssignment& other) const noexcept { return !(*this == other); }
};
