// The placeholder's example, drawn at random; after each save a different one is drawn.
export const EXAMPLES = ['call', 'gym', 'pay', 'report', 'plants', 'doctor'] as const;
export type Example = (typeof EXAMPLES)[number];

export function drawExample(previous: Example | null, random: () => number = Math.random): Example {
  const choices = previous ? EXAMPLES.filter((e) => e !== previous) : [...EXAMPLES];
  return choices[Math.min(choices.length - 1, Math.floor(random() * choices.length))];
}
