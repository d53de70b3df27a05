// Orvane demo plant host: publishes a plant's tags through the Orvane host
// API and drives them from a small simulation, then checks that the library
// holds exactly what was published. Exits 0 when everything behaved.
#include <cstdio>

#include "plant.h"

int main() {
  std::printf("Orvane demo plant (library revision %04x)\n", OrvaneRevision());
  demo::Plant plant;
  if (!plant.Build()) {
    std::printf("building the address space failed\n");
    return 1;
  }
  const demo::Statistics& built = plant.stats();
  std::printf("Created %d tags (%d writable) over 4 areas with %d properties; %d duplicate name refused\n",
              built.tags, built.writable, built.properties, built.refusedDuplicates);

  constexpr int kSteps = 60;
  bool ok = true;
  for (int step = 1; step <= kSteps; ++step) {
    ok &= plant.Step(step);
    if (step == kSteps / 2) ok &= plant.Recommission();
  }
  const demo::Statistics& s = plant.stats();
  std::printf(
      "Simulated %d steps: %d batches with %d updates, %d single updates, %d by name, %d with timestamps\n",
      kSteps, s.batches, s.batchedUpdates, s.singleUpdates, s.updatesByName, s.stampedUpdates);
  std::printf("Maintenance: %d tag suspended and resumed, %d removed and %d created again\n", s.suspended,
              s.removed, s.recreated);
  plant.Report();

  int mismatches = 0;
  ok &= plant.Verify(&mismatches);
  std::printf("\nRead back every tag: %d mismatches\n", mismatches);
  std::printf("%s\n", ok ? "Demo plant finished." : "Demo plant FAILED.");
  return ok ? 0 : 1;
}
