// Run-history members of the auth manager: each separation run that reaches the stem list
// is a row of `quillations` owned by the signed-in user. Mixed into SupabaseAuthManager.
import { historyOutputUrls } from '../app/runRules.js';

const HISTORY_TABLE = 'quillations';

export const runHistoryMembers = {
  /** Records a finished run for the signed-in user; resolves with the new row's id. */
  async recordQuillation(filename, fileSize, durationSeconds = null) {
    if (!this.currentUser) throw new Error('Not authenticated');
    try {
      const row = {
        user_id: this.currentUser.id,
        filename,
        file_size_bytes: fileSize || 0,
        processing_status: 'completed',
        processing_completed_at: new Date().toISOString(),
      };
      if (typeof durationSeconds === 'number' && Number.isFinite(durationSeconds) && durationSeconds > 0) {
        row.audio_duration_seconds = durationSeconds;
      }
      const { data, error } = await this.requireClient().from(HISTORY_TABLE).insert(row).select().single();
      if (error) throw error;
      return data.id;
    } catch (error) {
      throw new Error(error?.message || 'Failed to record quillation');
    }
  },

  /** Sets a run's status (and its stem addresses); true when the service took the change. */
  async updateQuillationStatus(quillationId, status, outputUrls = null) {
    try {
      const changes = { processing_status: status };
      if (status === 'completed') changes.processing_completed_at = new Date().toISOString();
      if (outputUrls !== null && outputUrls !== undefined) {
        // Only http(s) addresses outlive the page: a locally mixed stem's blob: address does not.
        changes.output_urls = historyOutputUrls(outputUrls);
      }
      const { error } = await this.requireClient().from(HISTORY_TABLE).update(changes).eq('id', quillationId);
      if (error) throw error;
      return true;
    } catch (error) {
      console.error('Error updating quillation status:', error?.message ?? error);
      return false;
    }
  },
};
