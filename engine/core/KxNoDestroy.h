// Holds a constant-initialised object whose destructor never runs, for the
// few globals that code running at exit may still use.
#pragma once

template <class T>
union KxNoDestroy {
    T value;
    constexpr KxNoDestroy() : value() {}
    ~KxNoDestroy() {}
};
