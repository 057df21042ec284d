#pragma once

/** The outcome of loading a host state, a patch or a cassette.

    status: 0 loaded, 1 invalid (nothing changed), 2 newer format (nothing
    changed; stateFormatVersion says which). stateFormatVersion is the
    document's version (1 for a document without one or an invalid one).

    Thread contract: a plain value.
*/
struct LoadResult
{
    enum Status
    {
        loaded = 0,
        invalid = 1,
        newerFormat = 2
    };

    int status = invalid;
    int stateFormatVersion = 1;

    bool operator== (const LoadResult& other) const noexcept
    {
        return status == other.status && stateFormatVersion == other.stateFormatVersion;
    }
};
