// A module for the loader's test: one exported function.
extern "C" __attribute__((visibility("default"))) int kp_sample_module_answer()
{
    return 42;
}
