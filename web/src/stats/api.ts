// What the engine answers for the statistics page ("stats.page").
export interface StatsView {
  title: string;
  rangeLabel: string;
  range: number;
  ranges: { days: number; label: string }[];
  summary: {
    title: string;
    total: number;
    badge: { text: string; tone: 'up' | 'down' | 'same' | 'none' };
    spark: { width: number; height: number; line: string; area: string } | null;
  };
  tiles: { key: string; label: string; value: string; sub: string | null }[];
  missed: { title: string; choices: { key: string; label: string }[]; choice: string; count: number; hint: string } | null;
  chart: {
    title: string;
    columns: { date: string; done: number; height: number; today: boolean; weekend: boolean; label: string }[];
    average: { at: number; label: string } | null;
    first: string;
    last: string;
  };
  heatmap: {
    title: string;
    rows: string[];
    weeks: ({ date: string; level: number; today: boolean; label: string } | null)[][];
    less: string;
    more: string;
  };
  weekdays: { title: string; bars: { label: string; sum: number; ratio: number; best: boolean }[] };
  focus: {
    title: string;
    empty: string | null;
    total: string | null;
    projects: { id: string | null; name: string; color: string | null; time: string; ratio: number }[];
  };
}
