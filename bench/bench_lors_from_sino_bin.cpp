// Cost of turning every bin of the full mMR sinogram (344 x 252 x 837) into
// its crystal pairs, the per-bin step of the histogram conversion loop.
#include "oScanner.h"
#include "oTableMmr.h"

#include <benchmark/benchmark.h>

namespace
{
const int kMaxLORsPerBin = 100;  // caller array size of the histogram converter

void BM_GetLORsFromSinoBinAllBins(benchmark::State& a_State)
{
  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  table.ReadSpanTable("");
  table.ComputeRingTables();
  unsigned int ids1[kMaxLORsPerBin], ids2[kMaxLORsPerBin];
  for (auto _ : a_State)
  {
    long long nbLORs = 0;
    for (int sino = 0; sino < table.m_NbSinograms; sino++)
      for (int view = 0; view < table.m_NbViews; view++)
        for (int element = 0; element < table.m_NbElements; element++)
          nbLORs += table.GetLORsFromSinoBin(sino, view, element, ids1, ids2);
    benchmark::DoNotOptimize(nbLORs);
    benchmark::DoNotOptimize(ids1[0]);
  }
  a_State.SetItemsProcessed(a_State.iterations() * 344LL * 252 * 837);
}
BENCHMARK(BM_GetLORsFromSinoBinAllBins)->Unit(benchmark::kMillisecond);

void BM_SinoToRingsSpan1(benchmark::State& a_State)
{
  oScanner scanner("mmr", 0);
  oTableMmr table(&scanner, 0);
  unsigned int out[3];
  for (auto _ : a_State)
  {
    unsigned int sum = 0;
    for (unsigned int sino = 0; sino < 4084; sino++)
    {
      table.SinoToRings(1, sino, out);
      sum += table.RingsToSino(11, out[1], out[2]);
    }
    benchmark::DoNotOptimize(sum);
  }
  a_State.SetItemsProcessed(a_State.iterations() * 4084);
}
BENCHMARK(BM_SinoToRingsSpan1);
}  // namespace

BENCHMARK_MAIN();
