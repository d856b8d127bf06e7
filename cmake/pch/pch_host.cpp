// Builds nothing of its own: its target exists to compile the precompiled header that the
// libraries and test programs of the same kind reuse.
#ifdef ORVANTA_PCH_HOST_MAIN
int main()
{
    return 0;
}
#endif
