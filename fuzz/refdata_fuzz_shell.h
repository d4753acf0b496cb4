// An end of the run, as the reference-data fuzz targets receive it.
#pragma once

struct refdata_fuzz_end {
  int status;
};
