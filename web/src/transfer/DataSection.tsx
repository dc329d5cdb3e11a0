// The settings section that moves tasks in from other task managers and out to a spreadsheet, a
// Markdown outline or paper. The engine reads, counts, creates and writes; this section picks the
// files, asks before anything is created and hands the written files to the host.
import type { TargetedEvent, TargetedMouseEvent } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toasts';
import type { ExportedFile, ImportProgress, ImportSummary } from './api';
import { transferCalls } from './api';
import { readFiles } from './importFiles';
import { printHtml } from './print';

import './transfer.css';

const googleExport = 'https://takeout.google.com';

type Exporting = 'csv' | 'markdown' | 'print' | null;

export function DataSection() {
  const { t } = useI18n();
  return (
    <div class="vo-settings__sections">
      <section class="vo-section" aria-labelledby="transfer-title" data-transfer>
        <h2 id="transfer-title" class="vo-section__title">
          {t('transfer.title')}
        </h2>
        <ImportPanel />
        <ExportPanel />
      </section>
    </div>
  );
}

function ImportPanel() {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => transferCalls(app.bridge), [app.bridge]);
  const input = useRef<HTMLInputElement>(null);
  const [reading, setReading] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [summary, setSummary] = useState<ImportSummary | null>(null);

  const choose = async (e: TargetedEvent<HTMLInputElement>) => {
    const files = [...(e.currentTarget.files ?? [])];
    // The same files can be chosen again after a failure.
    e.currentTarget.value = '';
    if (files.length === 0) return;
    setProblem(null);
    setReading(true);
    try {
      const outcome = await readFiles(files, calls);
      if (outcome.kind === 'ready') setSummary(outcome.summary);
      else if (outcome.kind === 'unreadable') setProblem(t('transfer.unreadable'));
      else if (outcome.kind === 'empty') setProblem(t('transfer.empty'));
    } finally {
      setReading(false);
    }
  };

  const [beforeAddress, afterAddress = ''] = t('transfer.howGoogle').split('{address}');
  const openExport = (e: TargetedMouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    commands(app.bridge)
      .openUrl(googleExport)
      .catch(() => {});
  };

  return (
    <div class="vo-transfer__block" role="group" aria-labelledby="transfer-import">
      <h3 id="transfer-import" class="vo-transfer__heading">
        {t('transfer.importTitle')}
      </h3>
      <p class="vo-note">{t('transfer.importHint')}</p>
      <dl class="vo-transfer__sources">
        <div>
          <dt>{t('transfer.sources.todoist')}</dt>
          <dd>{t('transfer.howTodoist')}</dd>
        </div>
        <div>
          <dt>{t('transfer.sources.ticktick')}</dt>
          <dd>{t('transfer.howTickTick')}</dd>
        </div>
        <div>
          <dt>{t('transfer.sources.google')}</dt>
          <dd>
            {beforeAddress}
            <a class="vo-link" href={googleExport} onClick={openExport}>
              {t('transfer.googleAddress')}
            </a>
            {afterAddress}
          </dd>
        </div>
      </dl>
      {problem && <Alert>{problem}</Alert>}
      <div class="vo-transfer__actions">
        <input ref={input} type="file" multiple accept=".csv,.json,text/csv,application/json" class="vo-transfer__file" onChange={choose} data-import-files />
        <Button variant="primary" busy={reading} onClick={() => input.current?.click()} data-import-choose>
          {reading ? t('transfer.reading') : t('transfer.choose')}
        </Button>
      </div>
      {summary && <ConfirmImport summary={summary} onClose={() => setSummary(null)} />}
    </div>
  );
}

function ConfirmImport({ summary, onClose }: { summary: ImportSummary; onClose(): void }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => transferCalls(app.bridge), [app.bridge]);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);

  useEffect(
    () =>
      app.bridge.on('transfer.progress', (payload) => {
        const p = payload as ImportProgress;
        if (p.import === summary.import) setProgress(p);
      }),
    [app.bridge, summary.import],
  );

  const cancel = () => {
    if (running) return;
    void calls.discard(summary.import).catch(() => {});
    onClose();
  };

  const start = async () => {
    setRunning(true);
    try {
      const done = await calls.run(summary.import);
      // Without an answer the failure's own toast has been shown.
      if (done) showToast(done.message, 'success');
    } catch {
      showToast(t('errors.generic'), 'danger');
    } finally {
      setRunning(false);
      onClose();
    }
  };

  const shown = progress ?? { done: 0, total: summary.tasks };
  return (
    <Dialog title={t('transfer.confirmTitle')} onClose={cancel}>
      <div class="vo-transfer__confirm" data-import-confirm>
        <p class="vo-note">{t('transfer.found', { tasks: summary.tasks, projects: summary.projects })}</p>
        {summary.skipped > 0 && <p class="vo-note">{t('transfer.skipped', { count: summary.skipped })}</p>}
        {running && (
          <div class="vo-progress vo-transfer__progress" role="progressbar" aria-valuemin={0} aria-valuemax={shown.total} aria-valuenow={shown.done}>
            <div class="vo-progress__track">
              <div class="vo-progress__fill" style={{ width: `${shown.total > 0 ? Math.round((shown.done / shown.total) * 100) : 0}%` }} />
            </div>
            <span class="vo-progress__text">{t('transfer.progress', { done: shown.done, total: shown.total })}</span>
          </div>
        )}
        <div class="vo-form__actions">
          <Button variant="ghost" onClick={cancel} disabled={running}>
            {t('transfer.cancel')}
          </Button>
          <Button variant="primary" busy={running} onClick={start} data-autofocus data-import-start>
            {t('transfer.confirm')}
          </Button>
        </div>
      </div>
    </Dialog>
  );
}

function ExportPanel() {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => transferCalls(app.bridge), [app.bridge]);
  const [busy, setBusy] = useState<Exporting>(null);

  const run = async (kind: Exclude<Exporting, null>) => {
    setBusy(kind);
    try {
      if (kind === 'print') {
        const page = await calls.printPage();
        printHtml(page.html);
        return;
      }
      const file: ExportedFile = kind === 'csv' ? await calls.exportCsv() : await calls.exportMarkdown();
      await commands(app.bridge).saveFile(new TextEncoder().encode(file.text), file.name);
    } catch {
      showToast(t('errors.generic'), 'danger');
    } finally {
      setBusy(null);
    }
  };

  return (
    <div class="vo-transfer__block" role="group" aria-labelledby="transfer-export">
      <h3 id="transfer-export" class="vo-transfer__heading">
        {t('transfer.exportTitle')}
      </h3>
      <p class="vo-note">{t('transfer.exportHint')}</p>
      <div class="vo-transfer__actions">
        <Button busy={busy === 'csv'} disabled={busy !== null && busy !== 'csv'} onClick={() => run('csv')} data-export="csv">
          {t('transfer.exportCsv')}
        </Button>
        <Button busy={busy === 'markdown'} disabled={busy !== null && busy !== 'markdown'} onClick={() => run('markdown')} data-export="markdown">
          {t('transfer.exportMarkdown')}
        </Button>
        <Button busy={busy === 'print'} disabled={busy !== null && busy !== 'print'} onClick={() => run('print')} data-export="print">
          {t('transfer.exportPrint')}
        </Button>
      </div>
    </div>
  );
}
