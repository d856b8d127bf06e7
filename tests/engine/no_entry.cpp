// Exports a C function, but not the entry point orvanta_app_main.
extern "C" int orvanta_something_else()
{
    return 1;
}
